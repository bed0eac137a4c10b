// The exception family the layer throws; callers catch CException at their edge.
#pragma once

#include <string>

class CException {
  public:
    explicit CException(std::string what) : m_what(std::move(what)) {}
    virtual ~CException() = default;
    const std::string& What() const { return m_what; }

  private:
    std::string m_what;
};
