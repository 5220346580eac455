#pragma once
// Registers the transport (singleton) and the seventeen module services (singletons) with the container, and
// KLTUserService as an eager service of the app's module. Idempotent; start-up calls it before the container is
// built.
void registerApiClasses();
