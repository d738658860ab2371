// Everything the program stands on, in one include.
#pragma once

#include "CmdTarget.h"
#include "CommonControls.h"
#include "DC.h"
#include "DataExchange.h"
#include "Dialog.h"
#include "ListBox.h"
#include "Menu.h"
#include "MessageMap.h"
#include "String.h"
#include "ToolTipCtrl.h"
#include "Types.h"
#include "WinApp.h"
#include "Win32.h"
#include "Wnd.h"
