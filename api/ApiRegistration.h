#pragma once
// Registers the transport (singleton) and the seventeen module services (singletons) with the container.
// Idempotent; start-up calls it before the container is built, since KLTUserService is an eager singleton.
void registerApiClasses();
