#include "editor/analyst/ui/analyst_dialogs.h"
