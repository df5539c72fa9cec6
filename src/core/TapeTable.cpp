// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TapeTable.h"

// Sources (all figures decimal MB/s, uncompressed, as published):
//
// [N] Native rates: IBM Documentation, "Tape drives", drive information and
//     the performance figures of full-height drives (LTO 6 to LTO 10),
//     https://www.ibm.com/docs/en/STAKKZ/con_3U_drives_sleds.html, and
//     "Performance specifications for LTO tape drives" (LTO 5 to LTO 9),
//     https://www.ibm.com/docs/en/ts4500-tape-library : 140 (LTO-5),
//     160 (LTO-6), 300 (LTO-7), 360 (LTO-8), 400 (LTO-9), 400 (LTO-10).
// [F] Speed matching, full-height drives: IBM Documentation, "Speed
//     matching", https://www.ibm.com/docs/en/STAKKZ/con_LTOdrive_speedmatching.html
//     and "Speed matching" of the TS4300 library,
//     https://www.ibm.com/docs/en/ts4300-tape-library?topic=features-speed-matching
//     (table 1): generation 7 media 101.46 to 306.0; generation 8 media 112.0
//     to 365.0; generation 9 media 177 to 408; generation 10 media 157 to 407.
// [H] Speed matching, half-height drives: the TS4300 page above (table 2):
//     generation 7 media 101.46 to 306.0; generation 8 media 112.0 to 306.4;
//     generation 9 media 177 to 284. The same steps for generations 8 and 9
//     stand in Quantum's LTO-9 HH SAS User's Guide, "Speed Matching".
// [-] Not published: the makers' pages above say speed matching works "when
//     reading or writing the Ultrium 7 or later cartridge format" and give no
//     steps for generations 5 and 6; no maker's table of half-height
//     generation 10 drives was found. Lists of resellers and forums give
//     "about 40 MB/s" for generations 5 and 6; that is no maker's figure and
//     is not used.
const std::vector<CTapeGeneration>& TapeGenerations()
{
    static const std::vector<CTapeGeneration> kTable = {
        //  name    native [N]  full height [F]   half height [H]
        {"LTO-5", 140.0, {}, {}},                                // steps [-]
        {"LTO-6", 160.0, {}, {}},                                // steps [-]
        {"LTO-7", 300.0, {101.46, 306.0}, {101.46, 306.0}},      //
        {"LTO-8", 360.0, {112.0, 365.0}, {112.0, 306.4}},        //
        {"LTO-9", 400.0, {177.0, 408.0}, {177.0, 284.0}},        //
        {"LTO-10", 400.0, {157.0, 407.0}, {}},                   // half height [-]
    };
    return kTable;
}

double CTapeGeneration::LowestStepMBps() const
{
    if (fullHeight.Published())
        return fullHeight.dLowestMBps;
    return halfHeight.Published() ? halfHeight.dLowestMBps : 0.0;
}

const char* TapeTableSources()
{
    return "Native rates: IBM Documentation, LTO drive performance specifications.\n"
           "Speed-matching steps, generations 7 to 10: IBM Documentation, \"Speed matching\" "
           "(full-height and half-height drives); Quantum LTO-9 HH SAS User's Guide.\n"
           "Generations 5 and 6, and half-height generation 10: no maker publishes the steps.\n";
}
