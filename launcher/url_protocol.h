// The game's URL scheme, registered for the current user by the update framework's lifecycle hooks.
#pragma once
#include <string>

// Writes HKEY_CURRENT_USER\Software\Classes\<name> so that opening "<name>:..." starts executablePath
// with the URL as its only argument. Does nothing for an empty name.
void RegisterUrlProtocol(const std::wstring& name, const std::wstring& executablePath);

// Deletes that key with everything under it. Does nothing for an empty name, which would name every
// file association of the user.
void UnregisterUrlProtocol(const std::wstring& name);

// Update framework hook callbacks (user data, new version as UTF-8); both arguments are ignored.
// After install and update: register the scheme of this executable.
void OnAppInstalledOrUpdated(void* userData, const char* version);
// Before uninstall and before being replaced by an update: remove it.
void OnAppUninstallingOrReplaced(void* userData, const char* version);
