// The error raised when a view field that is set on its first build is read while still
// unset, or written twice. Callers on the UI thread catch it before it reaches Qt's loop.
#pragma once

#include <stdexcept>
#include <string>

namespace pelorin {

class UnsetFieldError : public std::logic_error
{
public:
    explicit UnsetFieldError(const std::string &field, const std::string &what = "is not set")
        : std::logic_error("field '" + field + "' " + what)
        , m_field(field)
    {
    }
    const std::string &field() const { return m_field; }

private:
    std::string m_field;
};

} // namespace pelorin
