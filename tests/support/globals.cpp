// The program defines the catalogue next to its application object; the tests need their own.
#include "catalogue/game_list.h"

CGameList g_gameList;
