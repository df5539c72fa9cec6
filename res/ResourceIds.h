// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Resource and control ids of the program's dialogs, menu and pictures. Widgets
// carry their control id as object name ("1046"), so tests find them by id.

namespace res
{
// Menu 128 and its commands.
inline constexpr int IDR_MAINFRAME = 128; // menu, icon and title string
inline constexpr int ID_START_WIZARD = 32771;
inline constexpr int ID_SAVE_AS = 32777;
inline constexpr int ID_PRINT_EVENT_LOG = 32779;
inline constexpr int ID_CLEAR_EVENT_LOG = 32775;
inline constexpr int ID_APP_EXIT = 57665;

// Dialog templates.
inline constexpr int IDD_PAGE1 = 130;
inline constexpr int IDD_PAGE2 = 131;
inline constexpr int IDD_PAGE3 = 132;
inline constexpr int IDD_PAGE4 = 133;
inline constexpr int IDD_PAGE42 = 134;
inline constexpr int IDD_PAGE5 = 135;
inline constexpr int IDD_PAGE43 = 136;
inline constexpr int IDD_VIEW = 143;

// Controls. An id names a control within its own dialog: the pages reuse
// numbers (1005 is ReScan on the drive page and a Start button on two others).
inline constexpr int IDC_NETWORK_DRIVES = 1002;
inline constexpr int IDC_DRIVE_TREE = 1004;
inline constexpr int IDC_RESCAN = 1005;
inline constexpr int IDC_RADIO_SEQUENTIAL = 1006;
inline constexpr int IDC_RADIO_QUICK = 1007;
inline constexpr int IDC_RADIO_FULL = 1008;
inline constexpr int IDC_AMOUNT = 1010;
inline constexpr int IDC_ABORT = 1011;
inline constexpr int IDC_START_SEQUENTIAL = 1016;
inline constexpr int IDC_SUMMARY = 1022;
inline constexpr int IDC_PROGRESS = 1043;
inline constexpr int IDC_EVENT_LOG = 1046;
inline constexpr int IDC_TAPE_VERDICT = 1047; // Step 5: which LTO drives the rate keeps streaming
inline constexpr int IDC_SKIPPED_NOTE = 1049; // Step 5: what the Real test could not read
inline constexpr int IDC_TAPE_COMPRESSION_LABEL = 1051; // Step 5: the compression the chart assumes

// The Estimation page's own controls (template 133). Each row of its hidden
// results table is seven cells, one per bucket, numbered on from the first.
inline constexpr int IDC_START_RANDOM = 1005;
inline constexpr int IDC_START_FILES = 1006;
inline constexpr int IDC_BLOCK_SIZE = 1012;
inline constexpr int IDC_FIRST_BOUND = 1013;  // 1013 to 1019: the row "Bucket Size"
inline constexpr int IDC_FIRST_TIME = 1020;   // 1020 to 1026
inline constexpr int IDC_FIRST_RATE = 1027;   // 1027 to 1033
inline constexpr int IDC_FIRST_COUNT = 1034;  // 1034 to 1040: the row "and Number"
inline constexpr int IDC_LOWEST_BOUND = 1041; // the "0" that starts the bucket sizes
inline constexpr int IDC_PROGRESS_ESTIMATION = 1042;

// The Real-test page's own controls (template 136).
inline constexpr int IDC_START_REAL = 1005;
inline constexpr int IDC_FOLDER_TREE = 1018;
inline constexpr int IDC_PROGRESS_REAL = 1044;
inline constexpr int IDC_FILE_LABEL = 1045;
inline constexpr int IDC_READ_PROGRESS = 1048; // bytes read of the total, rate, time left

// Pictures.
inline constexpr int IDB_ADAPTER = 135;
inline constexpr int IDB_HATCHED = 136;
inline constexpr int IDB_DRIVE = 137;
inline constexpr int IDB_WELCOME = 148;
inline constexpr int IDB_METHODS = 149;
inline constexpr int IDB_RESULTS_SENTENCE = 152;
inline constexpr int IDB_GREEN_LINE = 156;
inline constexpr int IDB_TAPE_TABLE = 157;
inline constexpr int IDB_LOGO = 158;
inline constexpr int IDB_NETWORK_DRIVE = 159;
inline constexpr int IDI_PROGRAM = 128;
} // namespace res
