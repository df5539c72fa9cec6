// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates of the wizard pages: Step 1, Step 3, Step 5 and the
// Estimation and Real-test pages of Step 4.
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace res
{
using namespace ui;

// Template 130: Step 1, the welcome page.
static const DialogTemplate kPage1 = {
    IDD_PAGE1,
    308,
    175,
    "Step 1",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Bitmap, nullptr, 6, 8, 133, 88, kVisible, IDB_WELCOME},
        {kNoId, ControlKind::Bitmap, nullptr, 171, 18, 35, 19, kVisible, IDB_LOGO},
        {kNoId, ControlKind::Static, "(Ostrevane)", 171, 37, 119, 10, kVisible},
        {kNoId, ControlKind::Static, "Step 1 of 5", 267, 0, 41, 11, kVisible},
        {kNoId, ControlKind::Static,
         "Purpose: This tool estimates the typical data rates from the disc subsystem in order to "
         "confirm the most appropriate backup device.",
         145, 59, 156, 32, kVisible},
        {kNoId, ControlKind::Static,
         "Note:\n* For the most accurate results run this diagnostic with the same state as during "
         "the normal backup process.\n* Disk subsystem performance is affected by fragmentation of "
         "the file system. Logical drives should be defragmented for best performance.",
         10, 119, 290, 43, kVisible},
    }};

// Template 132: Step 3, the choice of the method.
static const DialogTemplate kPage3 = {
    IDD_PAGE3,
    307,
    175,
    "Step 3",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Static, "Select one of the Backup application Simulation:", 7, 14, 91,
         16, kVisible | kCenter},
        {kNoId, ControlKind::Static, "Step 3 of 5", 262, 7, 38, 10, kVisible},
        {kNoId, ControlKind::Bitmap, nullptr, 14, 31, 113, 94, kVisible, IDB_METHODS},
        {IDC_RADIO_QUICK, ControlKind::RadioButton,
         "&Quick analysis*  (few minutes)\n Simulates typical file by file backup", 128, 49, 170, 20,
         kVisible | kTabStop | kGroup | kMultiLine},
        {IDC_RADIO_FULL, ControlKind::RadioButton,
         "F&ull analysis (Time dependent of File System size)\nSimulates typical file by file "
         "backup on real data ",
         128, 80, 170, 23, kVisible | kMultiLine},
        {IDC_RADIO_SEQUENTIAL, ControlKind::RadioButton,
         "&Reading Sequential data\nSimulates typical backup of continuous files such as "
         "Databases or if Image Backup were deployed.",
         128, 114, 170, 26, kVisible | kMultiLine},
        {kNoId, ControlKind::Static,
         "* Warning: This assessment 'Estimation' can vary significantly from the 'Full "
         "Analysis' because of file fragmentation. Ensure drives are defragmented prior to run.",
         7, 153, 293, 17, kVisible},
    }};

// Template 133: Step 4 of the quick analysis (the Estimation). The operator sees
// the step label, the description and the progress bar; the rest is hidden.
static const DialogTemplate kPage4 = {
    IDD_PAGE4,
    307,
    175,
    "Step 4",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Static, "Step 4 of 5", 262, 7, 38, 10, kVisible},
        {kNoId, ControlKind::Static,
         "The 'Estimation' Method:\n   The tool will analyse the file size distribution and "
         "perform a limited series of\n   random seeks to produce an average transfer rate for "
         "the specific drive.\n\n            To start click NEXT.",
         29, 25, 256, 43, kVisible},
        {IDC_PROGRESS_ESTIMATION, ControlKind::ProgressBar, nullptr, 7, 158, 293, 10,
         kVisible | kBorder},
        {IDC_START_RANDOM, ControlKind::PushButton, "Start random test", 7, 7, 63, 9, kTabStop},
        {kNoId, ControlKind::Static, "Size (MB):", 73, 7, 35, 11, kRight},
        {IDC_AMOUNT, ControlKind::Edit, nullptr, 111, 7, 38, 12, kBorder | kAutoHScroll | kTabStop},
        {kNoId, ControlKind::Static, "Block Size (KB):", 154, 7, 54, 10, kRight},
        {IDC_BLOCK_SIZE, ControlKind::Edit, nullptr, 211, 7, 42, 12,
         kBorder | kAutoHScroll | kTabStop},
        {IDC_START_FILES, ControlKind::PushButton, "Start files analysis", 277, 22, 17, 12,
         kTabStop},
        {kNoId, ControlKind::GroupBox, "Results", 7, 66, 293, 86, 0},
        {kNoId, ControlKind::GroupBox, nullptr, 7, 107, 293, 45, 0},
        {kNoId, ControlKind::GroupBox, nullptr, 7, 128, 293, 24, 0},
        {kNoId, ControlKind::Static, "Bucket Size:", 11, 79, 42, 11, kRight},
        {IDC_LOWEST_BOUND, ControlKind::Static, "0", 57, 77, 25, 8, 0},
        {IDC_FIRST_BOUND, ControlKind::Static, "0", 85, 77, 25, 8, 0},
        {IDC_FIRST_BOUND + 1, ControlKind::Static, "0", 118, 77, 25, 8, 0},
        {IDC_FIRST_BOUND + 2, ControlKind::Static, "0", 149, 77, 25, 8, 0},
        {IDC_FIRST_BOUND + 3, ControlKind::Static, "0", 180, 77, 25, 8, 0},
        {IDC_FIRST_BOUND + 4, ControlKind::Static, "0", 212, 77, 25, 8, 0},
        {IDC_FIRST_BOUND + 5, ControlKind::Static, "0", 244, 77, 25, 8, 0},
        {IDC_FIRST_BOUND + 6, ControlKind::Static, "0", 276, 77, 25, 8, 0},
        {kNoId, ControlKind::Static, "and Number:", 18, 96, 43, 10, kRight},
        {IDC_FIRST_COUNT, ControlKind::Static, "0", 68, 96, 25, 8, 0},
        {IDC_FIRST_COUNT + 1, ControlKind::Static, "0", 106, 96, 25, 8, 0},
        {IDC_FIRST_COUNT + 2, ControlKind::Static, "0", 137, 96, 25, 8, 0},
        {IDC_FIRST_COUNT + 3, ControlKind::Static, "0", 170, 96, 25, 8, 0},
        {IDC_FIRST_COUNT + 4, ControlKind::Static, "0", 202, 96, 25, 8, 0},
        {IDC_FIRST_COUNT + 5, ControlKind::Static, "0", 234, 96, 25, 8, 0},
        {IDC_FIRST_COUNT + 6, ControlKind::Static, "0", 266, 96, 25, 8, 0},
        {kNoId, ControlKind::Static, "Time:", 32, 117, 23, 13, kRight},
        {IDC_FIRST_TIME, ControlKind::Static, "0", 68, 117, 25, 8, 0},
        {IDC_FIRST_TIME + 1, ControlKind::Static, "0", 106, 117, 25, 8, 0},
        {IDC_FIRST_TIME + 2, ControlKind::Static, "0", 138, 117, 25, 8, 0},
        {IDC_FIRST_TIME + 3, ControlKind::Static, "0", 170, 117, 25, 8, 0},
        {IDC_FIRST_TIME + 4, ControlKind::Static, "0", 202, 117, 25, 8, 0},
        {IDC_FIRST_TIME + 5, ControlKind::Static, "0", 234, 117, 25, 8, 0},
        {IDC_FIRST_TIME + 6, ControlKind::Static, "0", 266, 117, 25, 8, 0},
        {kNoId, ControlKind::Static, "Rate:", 30, 138, 25, 13, kRight},
        {IDC_FIRST_RATE, ControlKind::Static, "0", 68, 138, 25, 8, 0},
        {IDC_FIRST_RATE + 1, ControlKind::Static, "0", 106, 138, 25, 8, 0},
        {IDC_FIRST_RATE + 2, ControlKind::Static, "0", 138, 138, 25, 8, 0},
        {IDC_FIRST_RATE + 3, ControlKind::Static, "0", 170, 138, 25, 8, 0},
        {IDC_FIRST_RATE + 4, ControlKind::Static, "0", 202, 138, 25, 8, 0},
        {IDC_FIRST_RATE + 5, ControlKind::Static, "0", 234, 138, 25, 8, 0},
        {IDC_FIRST_RATE + 6, ControlKind::Static, "0", 266, 138, 25, 8, 0},
        {IDC_ABORT, ControlKind::PushButton, "Abort", 232, 84, 53, 14, kTabStop},
    }};

// Template 135: Step 5, the results.
static const DialogTemplate kPage5 = {
    IDD_PAGE5,
    307,
    175,
    "Step 5",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Static, "Step 5 of 5", 262, 7, 38, 10, kVisible},
        {kNoId, ControlKind::Bitmap, nullptr, 7, 15, 295, 38, kVisible, IDB_RESULTS_SENTENCE},
        {IDC_SUMMARY, ControlKind::Static, nullptr, 14, 70, 171, 23, kVisible | kNoWrap},
        {kNoId, ControlKind::Bitmap, nullptr, 66, 95, 46, 1, kVisible, IDB_GREEN_LINE},
        {kNoId, ControlKind::Bitmap, nullptr, 200, 52, 93, 100, kVisible, IDB_TAPE_TABLE},
        // Today's tape drives: the place of the chart, under the report and
        // beside the table that stops at 15 MB/s; the compression it assumes
        // is chosen under the table.
        {IDC_TAPE_VERDICT, ControlKind::Static, nullptr, 7, 98, 189, 75, 0},
        {IDC_TAPE_COMPRESSION_LABEL, ControlKind::Static, "&Compression:", 200, 159, 46, 9, kVisible},
        // What the test could not read or count, what changed while it was
        // read, or that it was too short to trust, under the report (at most
        // this tall; the chart goes under it).
        {IDC_SKIPPED_NOTE, ControlKind::Static, nullptr, 14, 100, 180, 54, kVisible},
        // The sentence of bitmap 152 as text, not shown.
        {kNoId, ControlKind::Static,
         "  You can now check the average transfer rate of your system against the typical "
         "transfer rate of your tape technology to know if your system can use the maximum of "
         "your tape drive performance.",
         7, 15, 295, 38, 0},
    }};

// Template 136: Step 4 of the full analysis (the Real test).
static const DialogTemplate kPage43 = {
    IDD_PAGE43,
    307,
    175,
    "Step 4",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Static, "Step 4 of 5", 262, 7, 38, 10, kVisible},
        {kNoId, ControlKind::Static,
         "The 'Full Analysis': \n\n   Select the drive or by folders and click NEXT to start.\n "
         "(the amount of data need to be significant to get a reliable result).",
         18, 13, 235, 35, kVisible},
        {IDC_FOLDER_TREE, ControlKind::TreeView, nullptr, 18, 51, 268, 85,
         kVisible | kHasLines | kHasButtons | kLinesAtRoot | kBorder | kTabStop},
        {IDC_START_REAL, ControlKind::PushButton, "Start", 225, 7, 31, 8, kTabStop},
        {IDC_PROGRESS_REAL, ControlKind::ProgressBar, nullptr, 7, 158, 196, 10, kBorder},
        {kNoId, ControlKind::Static, "File processing:", 7, 145, 50, 9, kVisible},
        {IDC_FILE_LABEL, ControlKind::Static, nullptr, 62, 145, 192, 9, kVisible},
        // Under the file name while the test reads: bytes read of the total, rate, time left.
        {IDC_READ_PROGRESS, ControlKind::Static, nullptr, 7, 157, 240, 17, kVisible},
        {IDC_ABORT, ControlKind::PushButton, "Abort &Test", 250, 155, 50, 13, kVisible | kTabStop},
    }};

// Hands the five wizard templates of this file to AllDialogTemplates, which appends them after the
// list of AppTemplates and before that of DriveImageTemplates. The index declares this function by
// hand instead of through a header, so a change of name, namespace or return type must be made
// there too, or the program no longer links. Steps 2 and the sequential Step 4 (ids 131 and 134)
// are not in this list; they come from DriveImageTemplates.
const std::vector<const DialogTemplate*>& WizardTemplates()
{
    // The templates are static to this file, so this list is how FindDialogTemplate reaches them;
    // a new page must be added here or its id yields nullptr. The search takes the first match, so
    // an id must be unique across all three lists: the joined order is 143, 130, 132, 133, 135,
    // 136, 131, 134, and a lookup of 136 passes five entries and stops at kPage43. Control ids
    // need no such care between pages, as 1005 and 1011 appear in both kPage4 and kPage43. The
    // templates hold vectors filled at start-up, so look them up after static initialization, not
    // from another file's global constructor.
    static const std::vector<const DialogTemplate*> v = {&kPage1, &kPage3, &kPage4, &kPage5,
                                                         &kPage43};
    // The reference stays good for the rest of the run because the vector is a function-local
    // static. AllDialogTemplates relies on that: it takes the address of this result and reads
    // begin and end through it. It does so once and keeps its own copy of the pointers, here as
    // entries 1 to 5 of eight, counting from 0.
    return v;
}

} // namespace res
