#pragma once

#include "KitImporter.h"

/** any: the importer for the instrument's own ".drumkit" files. */
const KitImporter& drumkitImporter();
