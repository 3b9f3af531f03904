// armsim: a simulated measuring arm on a pseudo-terminal, for tests and demonstrations.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ArmSimulator.h"
#include "PramoSimModel.h"
#include "TuvikModel.h"
#include "WexorSimModel.h"

namespace {

// Lets the signal handlers reach the simulator. It is non-null only while the simulator in main
// exists.
orvix::armsim::ArmSimulator* running = nullptr;
// Set by onSignal, so that main removes the link only when a signal ended the run.
volatile std::sig_atomic_t endedBySignal = 0;

void onSignal(int)
{
    endedBySignal = 1;
    if (running)
        running->requestStop();
}

void onUserSignal(int)
{
    if (running)
        running->signalled();
}

// Removes the link `link` when it still leads to `device`: a killed simulation leaves no link to
// a pseudo-terminal that another run may be given next.
void removeLink(const std::string& link, const std::string& device)
{
    std::error_code error;
    // The error_code form does not throw. A failed read gives an empty path, which never matches
    // device, so a missing link or one pointing elsewhere is left alone.
    if (std::filesystem::read_symlink(link, error) == device)
        std::filesystem::remove(link, error);
}

void usage(std::ostream& out)
{
    out << "Usage: armsim [options]\n"
           "Simulates a measuring arm on a pseudo-terminal and prints the device's path.\n\n"
           "Options:\n"
           "  --model NAME            arm model: wexor (default), tuvik or pramo\n"
           "  --counters N            encoder counters: 6 (default), 8 or 9\n"
           "  --link DIR --port N     also place the device as DIR/com<N> (an ORVIX_DOSDEVICES folder)\n"
           "  --set COMMAND           apply a command at the start (may be repeated)\n"
           "  --script FILE           apply the timed commands of FILE, one a line:\n"
           "                          <milliseconds from start> <command>; '#' starts a comment\n"
           "  --signal COMMAND        apply COMMAND each time the process gets SIGUSR1 (may be repeated)\n"
           "  --help                  show this text\n\n"
           "Commands of the Wexor model:\n"
        << orvix::armsim::WexorSimModel(6).commandHelp() << "Commands of the Tuvik model:\n"
        << orvix::armsim::TuvikModel(6).commandHelp() << "Commands of the Pramo model:\n"
        << orvix::armsim::PramoSimModel().commandHelp() << "Faults of the line:\n"
        << orvix::armsim::ArmSimulator::faultHelp()
        << "\nNumbers are decimal or 0x hexadecimal. The simulation runs until interrupted or 'quit'.\n"
           "After the device (and the link) it prints a log, one line each, \"@\" and the time on the machine's\n"
           "steady clock in milliseconds first: the Tuvik arm's period commands (\"period P code C frames N\",\n"
           "N the frames pushed before) and the commands applied on SIGUSR1 (\"applied COMMAND\").\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string model = "wexor";
    int counters = 6;
    std::string linkFolder;
    int port = 0;
    std::vector<std::string> commands;
    std::vector<std::string> signalCommands;
    std::string scriptFile;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument as the option's value. A missing value ends the process with
        // status 2, like an unknown option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "armsim: " << option << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            usage(std::cout);
            return 0;
        } else if (option == "--model") {
            model = value();
        } else if (option == "--counters") {
            // atoi gives 0 for text that is not a number, which the Wexor and Tuvik constructors
            // then reject. The Pramo model ignores the count.
            counters = std::atoi(value().c_str());
        } else if (option == "--link") {
            linkFolder = value();
        } else if (option == "--port") {
            port = std::atoi(value().c_str());
        } else if (option == "--set") {
            commands.push_back(value());
        } else if (option == "--signal") {
            signalCommands.push_back(value());
        } else if (option == "--script") {
            scriptFile = value();
        } else {
            std::cerr << "armsim: unknown option " << option << "\n";
            usage(std::cerr);
            return 2;
        }
    }

    // An unknown model, a bad count, command, script or port all end with status 1.
    try {
        std::unique_ptr<orvix::armsim::ArmSimModel> arm;
        if (model == "wexor" || model == "Wexor")
            arm = std::make_unique<orvix::armsim::WexorSimModel>(counters);
        else if (model == "tuvik" || model == "Tuvik")
            arm = std::make_unique<orvix::armsim::TuvikModel>(counters);
        else if (model == "pramo" || model == "Pramo")
            arm = std::make_unique<orvix::armsim::PramoSimModel>();
        else
            throw std::invalid_argument("unknown model: " + model);

        orvix::armsim::ArmSimulator simulator(std::move(arm));
        // The --set commands apply in their given order before the script is scheduled.
        for (const std::string& command : commands)
            simulator.apply(command);
        if (!scriptFile.empty()) {
            std::ifstream in(scriptFile);
            if (!in)
                throw std::invalid_argument("cannot read the script " + scriptFile);
            simulator.schedule(orvix::armsim::parseScript(in));
        }
        simulator.setSignalCommands(signalCommands);
        simulator.setLog([](const std::string& line) { std::cout << line << std::endl; });
        // A signal from here on ends the simulation the way "quit" does; SIGUSR1 applies the
        // signal commands.
        running = &simulator;
        // Declared after simulator, so it is destroyed first and clears running on every exit from
        // the try, including a throw.
        struct Forget {
            ~Forget() { running = nullptr; }
        } forget;
        // These handlers only set the flag and ask the simulator to stop; nothing here exits the
        // process.
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signalNumber, onSignal);
        std::signal(SIGUSR1, onUserSignal);
        std::cout << simulator.devicePath() << std::endl;
        std::string link;
        if (!linkFolder.empty()) {
            // The port is checked only when a link folder is given.
            if (port < 1 || port > 255)
                throw std::invalid_argument("--port must lie between 1 and 255");
            link = simulator.linkAs(linkFolder, port);
            std::cout << link << std::endl;
        }

        simulator.run();
        // A run ended by "quit" leaves the link in place, and both endings return 0.
        if (endedBySignal && !link.empty())
            removeLink(link, simulator.devicePath());
    } catch (const std::exception& e) {
        std::cerr << "armsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
