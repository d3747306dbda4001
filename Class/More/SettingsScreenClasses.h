#pragma once
// The settings screens registered by name with the class registry (scripts open them by name).
void registerSettingsScreenClasses();
