#pragma once
// Registers the classes subsystem's classes with the container and its eager singletons with the app's module.
// Idempotent; start-up calls it before the container is built.
void registerClassesClasses();
