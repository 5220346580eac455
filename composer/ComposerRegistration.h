#pragma once
// Registers the message writer's classes: its row cells by name (text rows and the attachment cells).
void registerComposerClasses();
