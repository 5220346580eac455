#pragma once
// Registers the homework screens' cells, layouts (nib stand-ins) and storyboard scenes.
void registerHomeworkClasses();
