#pragma once
// The loopback HTTP server's "/echo" answers as the scripting tests read
// them: method, path, headers and body of the request a script made.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "Instance/TestServers.h"

namespace skarvel::test {

// The echo answer as JSON; an empty object (and a failure) when it is none.
inline boost::json::object EchoAnswer(const std::string& iAnswer) {
  boost::system::error_code error;
  auto value = boost::json::parse(iAnswer, error);
  EXPECT_FALSE(error) << iAnswer;
  return error || !value.is_object() ? boost::json::object() : value.as_object();
}

// A request header the echo names; empty when the request had none.
inline std::string EchoHeader(const boost::json::object& iEcho, const std::string& iName) {
  for (const auto& pair : iEcho.at("headers").as_array())
    if (pair.as_array()[0].as_string() == iName) return std::string(pair.as_array()[1].as_string());
  return {};
}

}  // namespace skarvel::test
