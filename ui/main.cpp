#include "ui/Application.h"

// Velmar takes no command-line arguments of its own; the toolkit's are
// left to the toolkit.
int main(int argc, char** argv)
{
    velmar::VelmarApplication application(argc, argv);
    return application.Run();
}
