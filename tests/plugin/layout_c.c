/* The parameter block as a host written in C sees it: the header compiles
 * as C11 with its layout checks, and these figures go to the layout test. */
#include <stddef.h>

#include "zuzezavu/host_block.h"

#define ZUZ_C_OFFSET(field, offset, size) offsetof(FormatParamBlock, field),
#define ZUZ_C_SIZE(field, offset, size) sizeof(((FormatParamBlock*)0)->field),
const size_t zuzBlockOffsetsInC[] = {ZUZ_BLOCK_FIELDS(ZUZ_C_OFFSET)};
const size_t zuzBlockSizesInC[] = {ZUZ_BLOCK_FIELDS(ZUZ_C_SIZE)};
const size_t zuzBlockSizeInC = sizeof(FormatParamBlock);
