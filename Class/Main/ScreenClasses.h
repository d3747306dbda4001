#pragma once
// The screen singleton classes that can be looked up by name (the root tab screen's memory
// warning and the termination release them by name).
#include <string>

// Registers every screen singleton class with the class registry (once): class methods
// "shareController" and "attemptDealloc".
void registerScreenClasses();
// Whether the kept instance of the named class is on display; false when none is kept or the
// class is unknown.
bool isScreenClassOnDisplay(const std::string& className);
