#pragma once
// The input bar's and the quick panel's interface files.
void registerSenderToolClasses();
