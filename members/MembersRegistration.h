#pragma once
// Registers the members subsystem's classes: the member facade as a container singleton, and the contact row and
// editor cell classes by name. Idempotent; start-up calls it before the container is built.
void registerMembersClasses();
