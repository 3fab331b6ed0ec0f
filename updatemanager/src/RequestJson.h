#pragma once

#include "HttpClient.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

namespace Veloran::UpdateManager
{

// Answers longer than this are refused as unparsable without being read whole; real
// descriptions are a few kilobytes.
constexpr std::int64_t kMaxAnswerSize = 8 * 1024 * 1024;

// Asks the resources server for one JSON document: a GET with the extra header fields, the
// whole body read into memory (at most kMaxAnswerSize bytes) and parsed into `output`.
// True when `output` now holds the server's document; on false, `output` is untouched, a
// line says why, and the client's mResult tells the caller whether the server was reachable
// at all (ConnectionFailed) or only this answer was unusable. Never throws.
//
// Runs on the thread that asks for product information; the client and the tree belong to
// it for the duration of the call.
bool RequestJson(HttpClient& client, const std::string& url, boost::property_tree::ptree& output,
                 const HttpClient::HeaderFields& headerFields);

// Parses a complete answer of the resources server into `output`. True when `output` now
// holds the document; on false, `output` is untouched and a line in category "web" says why
// (a document nested too deeply for the reader's recursion is refused). Never throws.
bool parseJsonAnswer(const std::string& body, boost::property_tree::ptree& output);

} // namespace Veloran::UpdateManager
