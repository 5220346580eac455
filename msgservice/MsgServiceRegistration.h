#pragma once
// Registers the classes of the message-service folder with the container, its eager singletons with the
// container module and its background managers with the start-up manager (idempotent).
void registerMsgServiceClasses();
