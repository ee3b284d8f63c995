#pragma once

#include <QString>

// Program-wide strings, touched on the UI thread only.
extern QString Endereco_DNS;  // the update URL loaded at start-up
extern QString IPReal;        // the last adopted public address
extern QString IP;            // the outcome of the latest periodic lookup
void ClearProgramStrings();
