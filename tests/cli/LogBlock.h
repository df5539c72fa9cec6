// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report block the log-file tests append: an Image test's, as the event
// log holds it.
#include <string>

inline const std::string kBlock = "-> Result of the 'Image Test' for the drive D: \r\n"
                                  "     Time: 0min., 4sec.  (512MB Processed)\r\n"
                                  "     Transfer rate: 117.44Mb/Sec \r\n \r\n \r\n";
