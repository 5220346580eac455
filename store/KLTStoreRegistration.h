#pragma once
// Registers the classes of the store folder with the container (idempotent): the store in normal scope (each
// lookup makes a new store object, nothing while one holds the file), the message facade, the class lists, the
// current user, the book information and the school as singletons.
void registerStoreClasses();
