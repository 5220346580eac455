#pragma once
// Registers the review notebooks' classes (the row cells of the filing flow, by name). Idempotent; start-up calls
// it before the container is built.
void registerNotebooksClasses();
