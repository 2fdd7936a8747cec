#include "video/frame_store.h"

int32_t mb_columns = 0;
int32_t mb_rows = 0;
int32_t coded_width = 0;
int32_t coded_height = 0;
int32_t chroma_width = 0;
int32_t chroma_height = 0;
int32_t blocks_per_macroblock = 0;

FrameStore latest_anchor = {};
FrameStore previous_anchor = {};
FrameStore bpicture_store = {};
FrameStore decode_target = {};
int32_t in_second_field = 0;
