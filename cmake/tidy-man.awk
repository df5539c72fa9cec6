# SPDX-License-Identifier: GPL-3.0-or-later
# Tidies a manual page that help2man wrote, for `mandoc -T lint`: the .TH date
# in ISO form (help2man writes "January 2027", which no man reader parses),
# and text lines of filled paragraphs folded at a space before 80 bytes
# (help2man's font escapes around paths make them longer). Request lines and
# lines without a space to fold at are kept as they are.
# Usage: awk -v date=YYYY-MM-DD -v out=FILE -f tidy-man.awk IN
/^\.TH / {
    n = split($0, f, "\"")
    if (n >= 5) { f[4] = date; line = f[1]; for (i = 2; i <= n; i++) line = line "\"" f[i]; $0 = line }
    print > out; next
}
/^[.']/ || length($0) <= 80 { print > out; next }
{
    rest = $0
    while (length(rest) > 80) {
        cut = 0
        for (i = 81; i > 1; i--) if (substr(rest, i, 1) == " ") { cut = i; break }
        if (cut == 0) break
        print substr(rest, 1, cut - 1) > out
        rest = substr(rest, cut + 1)
    }
    print rest > out
}
