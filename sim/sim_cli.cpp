/*
 * Turns each entry of the simulator's option table into a CLI11 option. Each callback rebuilds the
 * argument list and hands it to parse_sim_option, so a value is accepted or refused exactly as
 * focus-sim's own parser decides. A refusal becomes a CLI11 ValidationError carrying that parser's
 * message.
 */
#include "sim_cli.h"

namespace focus::sim {

namespace {

// One option as parse_sim_option reads it; its message on a bad value.
void apply(SimOptions& options, std::vector<std::string> args) {
  std::size_t index = 0;
  std::string error;
  // The name sits at index 0, so a value is consumed only when the option's apply accepted it.
  if (parse_sim_option(args, index, options, error) != OptionParse::consumed) {
    throw CLI::ValidationError(error);
  }
}

}  // namespace

void add_sim_options(CLI::App& app, SimOptions& options, bool& given, const std::string& group) {
  for (const SimOption& option : sim_option_table()) {
    // Copied so that each lambda captures its own name by value.
    const std::string name = option.name;
    if (name == kDeviceOption) continue;  // add_device_option, under the program's own name
    if (option.value == nullptr) {
      app.add_flag_callback(
             name,
             [&options, &given, name] {
               given = true;
               // Only the name: a flag's apply ignores its value.
               apply(options, {name});
             },
             option.help)
          ->group(group);
      continue;
    }
    // Values arrive as a vector, one per occurrence, so repeating an option applies each value in
    // order; for example, two --refuse options both land in the same set.
    app.add_option_function<std::vector<std::string>>(
           name,
           [&options, &given, name](const std::vector<std::string>& values) {
             given = true;
             for (const std::string& value : values) apply(options, {name, value});
           },
           option.help)
        ->allow_extra_args(false)
        ->type_name(option.value)
        ->group(group);
  }
}

void add_device_option(CLI::App& app, SimOptions& options, const std::string& name,
                       const std::string& group) {
  const SimOption& device = *find_sim_option(kDeviceOption);
  app.add_option_function<std::string>(
         name,
         [&options](const std::string& value) {
           // Unlike add_sim_options, this does not set `given`.
           apply(options, {kDeviceOption, value});
         },
         device.help)
      ->type_name(device.value)
      ->group(group);
}

}  // namespace focus::sim
