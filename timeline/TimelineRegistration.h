#pragma once
// The timeline's classes: the interface file of the time row.
void registerTimelineClasses();
