// What the POSIX global memory offers beyond the Windows calls it stands in for.
#pragma once

// Gives the large blocks freed lately, held for the next page pass, back to
// the C library.
void ReleaseHeldGlobalBlocks();
