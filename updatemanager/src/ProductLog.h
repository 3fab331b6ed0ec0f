#pragma once

#include "ProductKey.h"
#include "ProductRecord.h"
#include "ProductStatus.h"

#include <map>
#include <string>

namespace Veloran::UpdateManager
{

// The log texts that show product records. The engine calls the log functions on the GUI
// thread; the text functions are separate so that the exact wording can be checked.
namespace ProductLog
{

// "State for product SKU (TYPE) switch from OLD to NEW".
std::string statusChangeText(const ProductRecord& record, ProductStatus oldStatus);

// The multi-line summary of one record written after local data has been computed.
std::string computedDataText(const ProductRecord& record);

// Logs a status change in "update_manager" at debug level.
void logStatusChange(const ProductRecord& record, ProductStatus oldStatus);

// Logs "  Local computed data:" and then one summary per record, in key order, in
// "update_manager" at trace level.
void logLocalComputedData(const std::map<ProductKey, ProductRecord>& records);

} // namespace ProductLog

} // namespace Veloran::UpdateManager
