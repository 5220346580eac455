#pragma once
// The timeline's classes: the message cells, the message cards' card classes and the interface file of the time row.
void registerTimelineClasses();
