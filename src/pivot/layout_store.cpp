/*
 * Builds the keys of saved layouts and reads, writes and deletes their rows. Lookups and deletions
 * pass the prefix through the escaping pattern, so they stay beneath it. The write matches on the
 * full key alone, so its caller must build that key from the prefix.
 */
#include "pivot/layout_store.h"

#include "platform/db.h"

namespace pivot::layouts {

std::string prefix(std::string_view dashboard, std::string_view frame, long long user) {
  std::string key = "PIVOTTABLE|";
  key.append(dashboard).append("|").append(frame).append("|").append(std::to_string(user)).append("|");
  return key;
}

std::string name_of(std::string_view key) {
  size_t at = 0;
  // Moves past four bars: in "PIVOTTABLE|d|f|7|Sales|x" the scan stops after "7|" and the result
  // is "Sales". A key with fewer than four bars is returned whole.
  for (int field = 0; field < 4; ++field) {
    size_t bar = key.find('|', at);
    if (bar == std::string_view::npos) return std::string(key);
    at = bar + 1;
  }
  return std::string(key.substr(at, key.find('|', at) - at));
}

std::string pattern(std::string_view prefix) {
  std::string escaped;
  for (char c : prefix) {
    // Unescaped, the "_" in "a_b" would match any character and let "axb" through.
    if (c == '\\' || c == '_' || c == '%') escaped += '\\';
    escaped += c;
  }
  return escaped + "%";
}

py::Object list(std::string_view prefix) {
  return db::Db().frame("select key, value from param where key ilike :pattern order by key",
                        {{"pattern", pattern(prefix)}});
}

py::Object find(std::string_view prefix, py::Handle key) {
  return db::Db().frame("select key, value from param where key = :key and key ilike :pattern",
                        {{"key", key}, {"pattern", pattern(prefix)}});
}

void save(std::string_view key, std::string_view value) {
  db::Db().run(
      "insert into param(key,value) values (:key,(:value)::varchar) "
      "on conflict (key) do update set value = excluded.value",
      {{"key", key}, {"value", value}});
}

void remove(std::string_view prefix, py::Handle key) {
  db::Db().run("delete from param where key = :key and key ilike :pattern",
               {{"key", key}, {"pattern", pattern(prefix)}});
}

}  // namespace pivot::layouts
