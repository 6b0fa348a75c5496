#pragma once
// A virtual file as an FFmpeg AVIOContext with seeking and AVSEEK_SIZE, for the demuxers.
#include <string>

struct AVIOContext;

// nullptr when no virtual file has that name. Give it to AVFormatContext::pb with AVFMT_FLAG_CUSTOM_IO
// and free it with FreeInterceptAVIO after the format context is closed.
AVIOContext* CreateInterceptAVIO(const std::string& path);
void FreeInterceptAVIO(AVIOContext*& io);
