#pragma once

#include "ProductRecord.h"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// The resources server's description of a product's latest release: the request URL and
// the reading of one object of the answer into a record. Used on the thread that asks for
// product information (the GUI thread).

// serverUrl + "/api/resources/" + type + "/" + the SKUs joined with ';' + ("/" + platform
// when there is one) + "/" + affinity. The server address is used exactly as given.
std::string resourcesUrl(const std::string& serverUrl, const std::string& type, const std::vector<std::string>& skus,
                         const std::string& platform, const std::string& affinity);

// Fills the description fields of `record` from one object of the answer's "resources"
// array. False, with nothing changed, when the object describes another product; false
// after a "Parse error: " line when a required member is missing or a value does not
// convert (fields stored before the error stay stored). The release notes, if any, are
// written to a page under the Resources folder.
bool readDescription(ProductRecord& record, const boost::property_tree::ptree& item);

// The same, with the folder that takes the release-notes page given by the caller instead of
// the Resources folder (which nothing in the updater defines).
bool readDescription(ProductRecord& record, const boost::property_tree::ptree& item, const std::string& resourcesFolder);

} // namespace Veloran::UpdateManager
