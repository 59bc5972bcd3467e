#include "platform/mac/system_url.h"

#include "domain/record_text.h"

namespace quenmarta::mac {

std::string SystemUrl::ToString() const {
  return RecordText("SystemUrl")
      .Add("Kind", Kind == UrlKind::kFile ? "File" : "Text")
      .Add("Text", Text)
      .Add("IsDirectory", IsDirectory)
      .Build();
}

}  // namespace quenmarta::mac
