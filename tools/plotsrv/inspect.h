// plotsrv --inspect: what a stored job holds. It lists the job's record
// (document names, hold flag, byte count) and the blocks of its job pack,
// and checks every block's announced size against the bytes that follow it.
#pragma once

#include <cstdio>
#include <string>

// 0 when every block is whole, 1 when a block's size is wrong or the pack is
// cut short, 2 when the job cannot be read.
int InspectJob(const std::string& job, std::FILE* out);

// The pack itself (for tests and the fuzz target): same results.
int InspectPack(const unsigned char* data, std::size_t size, std::FILE* out);
