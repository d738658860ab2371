/*
 * A minimal application that ends at startup, without entering a message loop.
 */
#include "Framework.h"
class CPlaceholderApp : public CWinApp { BOOL InitInstance() override { return FALSE; } };
CPlaceholderApp theApp;
