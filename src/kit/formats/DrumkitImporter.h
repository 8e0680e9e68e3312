#pragma once

#include "kit/formats/KitImporter.h"

/** any: the importer for the instrument's own ".drumkit" files. */
const KitImporter& drumkitImporter();
