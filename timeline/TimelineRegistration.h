#pragma once
// The timeline's classes: the message cells and the message cards' card classes.
void registerTimelineClasses();
