// What the test child's "chatter" mode writes, byte by byte, so that the
// test can rebuild it. Every byte value occurs, line ends and the text-mode
// end-of-file byte included, and the sequence does not repeat within the
// output, so a lost, doubled, translated or reordered piece shows.
#pragma once

enum { CHATTER_BYTES = 10000 };

inline unsigned char chatter_byte(int i)
{
    return (unsigned char)(i * 131 + i / 256);
}
