// Runs one URL protocol lifecycle hook as the update framework does, in a program copied under the name under test.
#include "url_protocol.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "install") == 0)
        OnAppInstalledOrUpdated(nullptr, "1.0.0");
    else if (argc == 2 && std::strcmp(argv[1], "uninstall") == 0)
        OnAppUninstallingOrReplaced(nullptr, "1.0.0");
    else
        return 2;
    return 0;
}
