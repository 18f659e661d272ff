#pragma once
// The dataset layer in one include: field types, fields and field definitions, datasets, data
// sources and links, parameters and the message texts.

#include "platform/data/Bcd.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/FieldTypes.h"
#include "platform/data/Fields.h"
#include "platform/data/Params.h"
