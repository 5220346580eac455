#pragma once
// Registers the UI kit's classes (cells, items, controllers looked up by name) with the class registries.
// Idempotent; start-up calls it before the container is built.
void registerUiClasses();
