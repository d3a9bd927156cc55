// tunora-tui: the full-screen terminal client. Takes no arguments; see tui/shell/app.h.
#include "tui/shell/app.h"

int main()
{
    return app_main();
}
