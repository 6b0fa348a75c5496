/*
 * Holds the current file list category, starting with files.
 */
#include "engine/core/view_category.h"

TViewCategory ViewCategory = TViewCategory::vcFiles;
