#pragma once

// What keeps Tolvek's runs safe against a kill, a power cut or another workstation.
//
// A run (an intake, a forming, the combined report's install of its tables) owns:
//   - its report folder, by the folder's lock (FolderLock.h), judged by the folder its links
//     lead to (FolderIdentity.h);
//   - its entry in this workstation's journal (ActJournal.h): its act under a working name, and
//     every file or folder it noted before making it; nothing else in the report folder is its;
//   - the report rows the database marks as its own (IntakeRunMark.h), and their sanctions;
//   - a set of tables being put in place (StagedInstall.h).
//
// A dead run is finished by the next start on the same workstation, or by the next run that
// takes the same folder (FinishDeadRunsIn): its marked rows go with their sanctions; what it
// changed in the folder is taken back only while the folder's lock is still its own (nobody has
// worked there since); its act is ended with what became of it. An entry that reaches outside its
// folder or is cut is set aside, changes nothing, and is told until the user has seen it; an
// entry whose folder is out of reach waits for it.

#include "ActJournal.h"
#include "FolderIdentity.h"
#include "FolderLock.h"
#include "IntakeRunMark.h"
#include "StagedInstall.h"
