#pragma once
// Reading a file's bytes along a chain of clusters (FAT, exFAT), with a cursor that remembers where the
// last read of a file stopped, so that a file saved chunk after chunk walks its chain once instead of from
// its first cluster for every chunk. Consecutive clusters are read together.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/drive_model.h"

// Where the last read of one file stopped: cluster number `Cluster` is the file's cluster `Index` (0-based).
// The file is known by its volume (drive path and first sector) and by what the reader's walk depends on.
struct TChainCursor {
  std::string Drive;
  int64_t FirstSector = -1;
  int64_t FirstCluster = -1;
  int64_t Size = -1;
  int Mode = 0;  // the reader's walk rule (live chain, deleted, contiguous...)
  int64_t Index = -1;
  uint32_t Cluster = 0;
};

struct TChainRead {
  PDriveInfo Drive = nullptr;
  int64_t FirstCluster = 0;
  int64_t Size = 0;             // the file's bytes
  int Mode = 0;
  int64_t ClusterBytes = 0;
  int64_t SectorsPerCluster = 0;
  int64_t MaxClusters = 0;      // no file has more clusters than its volume
  int IncDataSector = 0;
  // The cluster after `cluster` in the file; 0 ends the file.
  std::function<uint32_t(uint32_t cluster)> Next;
  // The absolute first sector of a cluster.
  std::function<int64_t(uint32_t cluster)> Sector;
};

// Bytes [start, start + size) of the file into `result` (cleared first), cut at the file's size. Reading
// ends early at the end of its chain or at a failed read, keeping what came before.
void ReadClusterChain(const TChainRead& file, TChainCursor& cursor, int64_t start, int64_t size,
                      std::vector<uint8_t>& result);
