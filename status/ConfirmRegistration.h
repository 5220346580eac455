#pragma once
// Registers the confirm and read-status classes of the status folder: the confirm card of a message and the
// interface files of the status screens.
void registerConfirmClasses();
