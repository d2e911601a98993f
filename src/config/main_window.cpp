#include "config/main_window.h"

#include "config/endpoints.h"
#include "config/product.h"

namespace pelora::config {

platform::WindowSpec main_window_spec() {
  platform::WindowSpec spec;
  spec.label = std::string(main_window_label);
  spec.create_at_start = true;
  // Relative: served from the local asset origin, the embedded splash page.
  spec.url = "index.html";
  spec.title = std::string(product_name);
  spec.width = 1366;
  spec.height = 800;
  spec.min_width = 1024;
  spec.min_height = 640;
  spec.maximized = true;
  // The splash page moves on to the vendor's application at once; its
  // connection is made while the splash is shown.
  spec.preconnect = {std::string(vendor_origin) + "/app"};
  return spec;
}

}  // namespace pelora::config
