// The sample catalogue of the fake shop: realistic IT articles with German short
// descriptions, prices in Swiss francs and the shop's way of writing stock and warranty.
#include "sim/shop/fake_shop.h"

#include <cmath>

namespace orvandel::sim {

namespace {

// The warranty texts are shared by the rows below, so one spelling serves many articles. The tabs
// are part of the value: here they part the number, the unit and the kind of service, giving "12",
// "Monate" and "Bring-in". Replacing a tab with a space would merge two of these parts for code
// that splits at tabs.
constexpr const char* kW12 = "12\tMonate\tBring-in";
constexpr const char* kW24 = "24\tMonate\tBring-in";
constexpr const char* kW36 = "36\tMonate\tBring-in";
// The service part holds a comma and a space of its own, so only the tabs mark where the parts
// end. Splitting this text at commas or blanks would cut "Vor-Ort-Service, nächster Arbeitstag"
// into pieces.
constexpr const char* kW36OnSite = "36\tMonate\tVor-Ort-Service, nächster Arbeitstag";
constexpr const char* kW60 = "60\tMonate\tLimitierte Herstellergarantie";
// This one has a single tab and so two parts, with no number of months: "Lebenslang" stands where
// the others have "36" and "Monate". Code that reads a warranty must not count on three parts or
// on a leading number.
constexpr const char* kLife = "Lebenslang\tLimitierte Herstellergarantie";

// Builds one row of the table from twelve positional texts. They share one type, so the compiler
// accepts two swapped arguments, for example the retail price in place of the purchase price; keep
// to the order of the parameters. Pass "" for a text that is absent, as the rows do for on_order:
// a std::string must not be constructed from a null pointer.
ShopArticle A(const char* id, const char* category, const char* manufacturer,
              const char* manufacturer_number, const char* name, const char* description,
              const char* uvp, const char* price, const char* weight, const char* stock,
              const char* on_order, const char* warranty) {
  // Aggregate initialization fills the members of ShopArticle in the order they are declared, so
  // this list has to follow that order. A member inserted in the middle of the struct would shift
  // the later values by one place and still compile, since they are all strings. A member added at
  // the end would be left empty until it gets a parameter here.
  return ShopArticle{id,     category,    manufacturer, manufacturer_number,
                     name,   description, uvp,          price,
                     weight, stock,       on_order,     warranty};
}

}  // namespace

// Builds the whole table anew on each call and hands it over by value, so a caller may change its
// copy without touching another's. The order of the rows counts: LargeCatalogue derives the number
// and the added cents of its variants from the position of a row, so inserting or moving a row
// changes which article a number such as 1100005 stands for.
std::vector<ShopArticle> SampleCatalogue() {
  // Rules the rows keep: article numbers are unique, seven digits long and below 1100000, where
  // the variants begin. Prices and weights are plain non-negative decimals with a point and no
  // unit, because LargeCatalogue parses them; weights may have one decimal, as "5.4". A row with
  // "0 Stück" carries a delivery note, though a note may also stand beside real stock, as in the
  // first row. Stock can read "> 100 Stück", so it is text and not a number, and names hold quotes
  // and "&", which need escaping in HTML.
  return {
      // Notebooks
      A("1012345", "notebooks", "Lenovo", "21HD004RMZ",
        "Lenovo ThinkPad T14 Gen 4, Intel Core i7-1355U, 16 GB, 512 GB SSD",
        "14\" Business-Notebook, Intel Core i7-1355U, 16 GB RAM, 512 GB SSD, Windows 11 Pro, "
        "Tastatur mit Hintergrundbeleuchtung",
        "1499.00", "1189.50", "1.37", "12 Stück", "20 Stück bestellt, Liefertermin 14.06.2024",
        kW36),
      A("1012346", "notebooks", "Lenovo", "21JK0082MZ",
        "Lenovo ThinkPad E16 Gen 1, AMD Ryzen 5 7530U, 16 GB, 512 GB SSD",
        "16\" Notebook für KMU, AMD Ryzen 5, 16 GB RAM, 512 GB SSD, Windows 11 Pro, "
        "Ziffernblock, Fingerabdruckleser",
        "999.00", "779.00", "1.77", "34 Stück", "", kW24),
      A("1012347", "notebooks", "HP", "7L7T0ET#UUZ",
        "HP EliteBook 840 G10, Intel Core i5-1335U, 16 GB, 512 GB SSD",
        "14\" Business-Notebook, Aluminiumgehäuse, Intel Core i5, 16 GB RAM, 512 GB SSD, "
        "Wi-Fi 6E, Windows 11 Pro",
        "1649.00", "1305.00", "1.36", "7 Stück", "", kW36OnSite),
      A("1012348", "notebooks", "HP", "816B0EA#UUZ",
        "HP ProBook 450 G10, Intel Core i7-1355U, 16 GB, 1 TB SSD",
        "15.6\" Notebook, Intel Core i7, 16 GB RAM, 1 TB SSD, Full-HD-Display, "
        "Windows 11 Pro, spritzwassergeschützte Tastatur",
        "1349.00", "1049.00", "1.79", "0 Stück", "15 Stück bestellt, Liefertermin 21.06.2024",
        kW12),
      A("1012349", "notebooks", "Dell", "N012L5440U",
        "Dell Latitude 5440, Intel Core i5-1345U, 8 GB, 256 GB SSD",
        "14\" Notebook, Intel Core i5, 8 GB RAM, 256 GB SSD, USB-C mit Power Delivery, "
        "Windows 11 Pro, schwarz",
        "1199.00", "925.00", "1.42", "21 Stück", "", kW36),
      A("1012350", "notebooks", "Dell", "XPS9530-7341",
        "Dell XPS 15 9530, Intel Core i7-13700H, 32 GB, 1 TB SSD, RTX 4050",
        "15.6\" Notebook für Kreative, OLED-Display 3.5K, Intel Core i7, 32 GB RAM, "
        "1 TB SSD, NVIDIA GeForce RTX 4050",
        "2799.00", "2249.00", "1.92", "3 Stück", "", kW24),
      A("1012351", "notebooks", "Apple", "MQKP3SM/A",
        "Apple MacBook Air 15\", M2 8-Core CPU, 8 GB, 256 GB SSD, Mitternacht",
        "15.3\" Liquid Retina Display, Apple M2 Chip, 8 GB gemeinsamer Arbeitsspeicher, "
        "256 GB SSD, MagSafe, Farbe Mitternacht",
        "1499.00", "1298.00", "1.51", "> 50 Stück", "", kW12),
      A("1012352", "notebooks", "Microsoft", "ZXX-00005",
        "Microsoft Surface Laptop 5, Intel Core i5-1235U, 8 GB, 512 GB SSD, Platin",
        "13.5\" Touchscreen-Notebook, Intel Core i5, 8 GB RAM, 512 GB SSD, "
        "Windows 11 Pro, Alcantara-Tastatur, platin",
        "1549.00", "1225.00", "1.27", "5 Stück", "", kW24),
      A("1012353", "notebooks", "ASUS", "90NX05V1-M00BJ0",
        "ASUS ExpertBook B5 B5402CVA, Intel Core i7-1360P, 16 GB, 1 TB SSD",
        "14\" Business-Notebook, militärisch getestet (MIL-STD-810H), Intel Core i7, "
        "16 GB RAM, 1 TB SSD, Windows 11 Pro",
        "1599.00", "1239.00", "1.22", "9 Stück", "", kW36),
      A("1012354", "notebooks", "Lenovo", "21FV002VMZ",
        "Lenovo ThinkBook 14 G6, AMD Ryzen 7 7730U, 16 GB, 512 GB SSD",
        "14\" Notebook, AMD Ryzen 7, 16 GB RAM, 512 GB SSD, Windows 11 Pro, "
        "Full-HD-Kamera mit Abdeckung",
        "1099.00", "849.00", "1.38", "18 Stück", "", kW24),
      // Monitors
      A("1020101", "monitore", "Dell", "DELL-P2723DE",
        "Dell P2723DE, 27\" QHD Monitor mit USB-C-Hub",
        "27\" IPS-Monitor, 2560 x 1440, USB-C mit 90 W, RJ45, höhenverstellbar, "
        "drehbar, Daisy-Chain über DisplayPort",
        "429.00", "329.00", "8.12", "46 Stück", "", kW36),
      A("1020102", "monitore", "Dell", "DELL-U2724D", "Dell UltraSharp U2724D, 27\" QHD IPS Black",
        "27\" Monitor, IPS-Black-Technologie, 2560 x 1440, 120 Hz, USB-Hub, "
        "werkseitig kalibriert",
        "549.00", "419.00", "6.77", "11 Stück", "", kW36),
      A("1020103", "monitore", "HP", "6N4E2AA#ABB", "HP E24 G5, 23.8\" Full-HD Monitor",
        "23.8\" IPS-Monitor, 1920 x 1080, 75 Hz, HDMI, DisplayPort, USB-Hub, "
        "höhenverstellbar, augenschonend",
        "229.00", "169.00", "5.4", "> 100 Stück", "", kW36),
      A("1020104", "monitore", "LG", "34WP65CP-B",
        "LG UltraWide 34WP65CP-B, 34\" gebogener Monitor",
        "34\" Curved-Monitor, 3440 x 1440, 160 Hz, HDR10, AMD FreeSync Premium, "
        "ideal für Tabellen und Schnitt",
        "499.00", "379.00", "7.8", "4 Stück", "", kW24),
      A("1020105", "monitore", "Samsung", "LS32A600UUUXEN",
        "Samsung ViewFinity S6 S32A600U, 32\" QHD Monitor",
        "32\" VA-Monitor, 2560 x 1440, USB-C mit 90 W, höhenverstellbar, "
        "Augenschonmodus, matte Oberfläche",
        "449.00", "339.00", "7.1", "0 Stück", "10 Stück bestellt, Liefertermin 28.06.2024", kW24),
      A("1020106", "monitore", "EIZO", "EV2795-BK", "EIZO FlexScan EV2795, 27\" QHD, schwarz",
        "27\" IPS-Monitor, 2560 x 1440, USB-C mit 70 W, LAN, rahmenloses Design, "
        "Schweizer Garantie 5 Jahre",
        "799.00", "629.00", "7.9", "6 Stück", "", kW60),
      A("1020107", "monitore", "Philips", "243B1/00",
        "Philips 243B1, 23.8\" Full-HD Monitor mit USB-C-Docking",
        "23.8\" IPS-Monitor, 1920 x 1080, USB-C-Docking, RJ45, Webcam-freundlich, "
        "höhenverstellbar",
        "259.00", "195.00", "5.9", "29 Stück", "", kW36),
      A("1020108", "monitore", "ASUS", "90LM03Y1-B02370", "ASUS ProArt PA278QV, 27\" WQHD",
        "27\" IPS-Monitor für Fotografen, 100 % sRGB, Calman-verifiziert, 2560 x 1440, "
        "ergonomischer Fuss",
        "399.00", "299.00", "6.3", "8 Stück", "", kW36),
      A("1020109", "monitore", "iiyama", "XUB2792QSU-B5", "iiyama ProLite XUB2792QSU-B5, 27\" WQHD",
        "27\" IPS-Monitor, 2560 x 1440, 75 Hz, höhenverstellbar, Pivot, "
        "Lautsprecher, HDMI und DisplayPort",
        "299.00", "219.00", "6.6", "17 Stück", "", kW36),
      A("1020110", "monitore", "Lenovo", "63A2GAT1EU", "Lenovo ThinkVision T27h-30, 27\" QHD",
        "27\" IPS-Monitor, 2560 x 1440, USB-C mit 75 W, RJ45, höhenverstellbar, "
        "Kabelmanagement",
        "469.00", "355.00", "6.8", "13 Stück", "", kW36),
      // SSDs
      A("1030201", "ssd", "Samsung", "MZ-V8P1T0BW",
        "Samsung 980 PRO, 1 TB SSD, M.2 2280, NVMe PCIe 4.0",
        "Interne SSD, M.2 2280, PCIe 4.0 x4, bis 7000 MB/s lesen, 5000 MB/s schreiben, "
        "für Workstations und Spiele",
        "149.00", "98.50", "0.01", "> 100 Stück", "", kW60),
      A("1030202", "ssd", "Samsung", "MZ-77E1T0B/EU", "Samsung 870 EVO, 1 TB SSD, 2.5\" SATA",
        "Interne SSD, 2.5\", SATA 6 Gb/s, bis 560 MB/s, ideal zum Aufrüsten älterer "
        "Notebooks und PCs",
        "109.00", "72.00", "0.05", "64 Stück", "", kW60),
      A("1030203", "ssd", "Kingston", "SNV2S/1000G",
        "Kingston NV2, 1 TB SSD, M.2 2280, NVMe PCIe 4.0",
        "Interne SSD, M.2 2280, PCIe 4.0 x4, bis 3500 MB/s lesen, günstige "
        "Aufrüstung, geringe Leistungsaufnahme",
        "79.00", "49.90", "0.01", "> 100 Stück", "", kW36),
      A("1030204", "ssd", "Western Digital", "WDS200T3X0E",
        "WD Black SN770, 2 TB SSD, M.2 2280, NVMe PCIe 4.0",
        "Interne SSD, M.2 2280, PCIe 4.0 x4, bis 5150 MB/s, ohne Kühlkörper, "
        "für Notebooks und Desktops",
        "199.00", "139.00", "0.01", "22 Stück", "", kW60),
      A("1030205", "ssd", "Crucial", "CT2000P3PSSD8",
        "Crucial P3 Plus, 2 TB SSD, M.2 2280, NVMe PCIe 4.0",
        "Interne SSD, M.2 2280, PCIe 4.0, bis 5000 MB/s lesen, Micron-NAND, "
        "Migrationssoftware inklusive",
        "169.00", "115.00", "0.01", "0 Stück", "40 Stück bestellt, Liefertermin 17.06.2024", kW60),
      A("1030206", "ssd", "Samsung", "MU-PC1T0T/WW",
        "Samsung Portable SSD T7, 1 TB, USB 3.2 Gen 2, titangrau",
        "Externe SSD, USB-C, bis 1050 MB/s, Aluminiumgehäuse, stossfest bis 2 m, "
        "inkl. USB-C- und USB-A-Kabel",
        "139.00", "92.00", "0.06", "37 Stück", "", kW36),
      A("1030207", "ssd", "Kingston", "SEDC600M/960G",
        "Kingston DC600M, 960 GB SSD, 2.5\" SATA, Enterprise",
        "Server-SSD, 2.5\", SATA 6 Gb/s, Stromausfallschutz, 1 DWPD, für "
        "gemischte Arbeitslasten",
        "219.00", "158.00", "0.09", "14 Stück", "", kW60),
      A("1030208", "ssd", "SanDisk", "SDSSDE61-2T00-G25",
        "SanDisk Extreme Portable SSD V2, 2 TB, USB-C",
        "Externe SSD, bis 1050 MB/s, IP65 staub- und wassergeschützt, Karabinerschlaufe, "
        "256-Bit-AES-Verschlüsselung",
        "229.00", "162.00", "0.05", "19 Stück", "", kW60),
      // Switches and networking
      A("1040301", "switches", "Cisco", "CBS250-24P-4G-EU",
        "Cisco Business CBS250-24P-4G, 24-Port Gigabit PoE+ Switch",
        "Smart Switch, 24 x Gigabit mit PoE+ (195 W), 4 x SFP, Web-Verwaltung, VLAN, QoS, "
        "lüfterlos im Rack",
        "699.00", "529.00", "3.74", "8 Stück", "", kLife),
      A("1040302", "switches", "Netgear", "GS308-300PES",
        "NETGEAR GS308, 8-Port Gigabit Desktop Switch",
        "Unmanaged Switch, 8 x Gigabit, Metallgehäuse, lüfterlos, Plug-and-Play, "
        "energiesparend",
        "39.90", "24.50", "0.41", "> 100 Stück", "", kW36),
      A("1040303", "switches", "HPE Aruba", "JL682A", "HPE Aruba Instant On 1930, 24G 4SFP+ Switch",
        "Smart-Managed Switch, 24 x Gigabit, 4 x 10G SFP+, Cloud- oder Web-Verwaltung, "
        "lüfterlos",
        "499.00", "369.00", "3.3", "5 Stück", "", kLife),
      A("1040304", "switches", "Ubiquiti", "USW-24-POE",
        "Ubiquiti UniFi Switch 24 PoE, 24-Port Gigabit",
        "Layer-2-Switch, 16 x PoE+ (95 W), 8 x Gigabit, 2 x SFP, Verwaltung über "
        "UniFi Network, Touch-Display",
        "429.00", "325.00", "3.8", "0 Stück", "6 Stück bestellt, Liefertermin 05.07.2024", kW12),
      A("1040305", "switches", "TP-Link", "TL-SG3428",
        "TP-Link JetStream TL-SG3428, 24-Port Gigabit L2+ Managed Switch",
        "Managed Switch, 24 x Gigabit, 4 x SFP, Omada-SDN, statisches Routing, "
        "ACL, 19\"-Rack",
        "229.00", "165.00", "2.97", "15 Stück", "", kLife),
      A("1040306", "switches", "Zyxel", "XGS1250-12-ZZ0101F",
        "Zyxel XGS1250-12, 12-Port Multi-Gigabit Switch",
        "Smart Switch, 8 x Gigabit, 3 x 10G Multi-Gigabit, 1 x SFP+, lüfterlos, "
        "für Büros mit schnellen NAS",
        "259.00", "189.00", "1.34", "9 Stück", "", kW24),
      A("1040307", "netzwerk", "Ubiquiti", "U6-LR", "Ubiquiti UniFi U6-LR, Wi-Fi 6 Access Point",
        "WLAN-Access-Point, Wi-Fi 6, bis 3000 Mbit/s, grosse Reichweite, PoE, "
        "Decken- oder Wandmontage",
        "199.00", "149.00", "0.72", "26 Stück", "", kW12),
      A("1040308", "netzwerk", "AVM", "20002998", "AVM FRITZ!Box 7590 AX, WLAN-Router",
        "DSL-Router, Wi-Fi 6, Supervectoring 35b, Telefonanlage, DECT-Basis, Mesh, "
        "4 x Gigabit-LAN",
        "299.00", "229.00", "0.6", "12 Stück", "", kW60),
      A("1040309", "netzwerk", "Fortinet", "FG-40F",
        "Fortinet FortiGate 40F, Next-Generation Firewall",
        "Firewall für kleine Büros, 5 x Gigabit, 5 Gbit/s Firewall-Durchsatz, VPN, "
        "Lizenz separat erhältlich",
        "579.00", "455.00", "0.9", "4 Stück", "", kW12),
      A("1040310", "netzwerk", "Synology", "DS923+", "Synology DiskStation DS923+, 4-Bay NAS",
        "NAS-Gehäuse für 4 Festplatten, AMD Ryzen R1600, 4 GB ECC-RAM, 2 x M.2-Cache, "
        "erweiterbar um 10GbE",
        "699.00", "545.00", "2.24", "10 Stück", "", kW36),
      // Printers
      A("1050401", "drucker", "HP", "4RA87F#B19",
        "HP Color LaserJet Pro MFP 4302fdw, Farblaser-Multifunktionsgerät",
        "Drucken, Scannen, Kopieren, Faxen, bis 33 Seiten/Min., Duplex, WLAN, "
        "50-Blatt-Dokumenteneinzug",
        "799.00", "615.00", "23.2", "6 Stück", "", kW12),
      A("1050402", "drucker", "Brother", "HLL2445DWG1", "Brother HL-L2445DW, Monolaserdrucker",
        "Schwarzweiss-Laserdrucker, bis 34 Seiten/Min., automatischer Duplexdruck, "
        "WLAN und USB, kompakt",
        "199.00", "139.00", "7.1", "31 Stück", "", kW24),
      A("1050403", "drucker", "Canon", "5455C006",
        "Canon i-SENSYS MF655Cdw, Farblaser-Multifunktionsgerät",
        "Drucken, Scannen, Kopieren, bis 21 Seiten/Min., Duplex, 5\"-Touchscreen, "
        "WLAN, Mobildruck",
        "449.00", "329.00", "16.8", "0 Stück", "8 Stück bestellt, Liefertermin 24.06.2024", kW12),
      A("1050404", "drucker", "Epson", "C11CJ60402",
        "Epson EcoTank ET-4850, Tintenstrahl-Multifunktionsgerät",
        "Drucken, Scannen, Kopieren, Faxen, nachfüllbare Tintentanks, sehr niedrige "
        "Seitenkosten, WLAN",
        "449.00", "335.00", "6.7", "14 Stück", "", kW24),
      A("1050405", "drucker", "Kyocera", "1102Y73NL0",
        "Kyocera ECOSYS MA2100cfx, Farblaser-Multifunktionsgerät",
        "Drucken, Scannen, Kopieren, Faxen, bis 21 Seiten/Min., langlebige Trommel, "
        "geringe Folgekosten",
        "649.00", "485.00", "26.0", "3 Stück", "", kW36),
      A("1050406", "drucker", "Zebra", "ZD42043-D0EE00EZ",
        "Zebra ZD421d, Etikettendrucker, Thermodirekt",
        "Desktop-Etikettendrucker, 203 dpi, bis 152 mm/s, USB, Etiketten bis 104 mm, "
        "für Versand und Lager",
        "529.00", "399.00", "1.65", "7 Stück", "", kW24),
      // Docking stations, peripherals
      A("1060501", "zubehoer", "Lenovo", "40B00135CH",
        "Lenovo ThinkPad Universal Thunderbolt 4 Dock",
        "Dockingstation, Thunderbolt 4, 100 W Ladeleistung, 2 x DisplayPort, 2 x HDMI, "
        "Gigabit-LAN, 4 x USB-A",
        "369.00", "279.00", "0.75", "20 Stück", "", kW36),
      A("1060502", "zubehoer", "Dell", "210-BDQH", "Dell WD22TB4 Thunderbolt Dock",
        "Dockingstation, Thunderbolt 4, bis 130 W, 2 x DisplayPort, HDMI, USB-C, "
        "Gigabit-LAN, modular",
        "399.00", "305.00", "0.9", "0 Stück", "12 Stück bestellt, Liefertermin 02.07.2024", kW36),
      A("1060503", "zubehoer", "Logitech", "920-011002",
        "Logitech MX Keys S, Tastatur, CH-Layout, graphit",
        "Kabellose Tastatur, Schweizer Layout, intelligente Beleuchtung, USB-C-Akku, "
        "bis zu 3 Geräte, Bluetooth und Logi Bolt",
        "129.00", "92.00", "0.81", "42 Stück", "", kW24),
      A("1060504", "zubehoer", "Logitech", "910-006559", "Logitech MX Master 3S, Maus, graphit",
        "Kabellose Maus, 8000 DPI, leise Tasten, MagSpeed-Scrollrad, USB-C-Akku, "
        "für Rechts- und Linkshänder nicht geeignet",
        "119.00", "84.00", "0.14", "> 100 Stück", "", kW24),
      A("1060505", "zubehoer", "Jabra", "20797-999-989",
        "Jabra Evolve2 65, Headset, Stereo, USB-A, MS Teams",
        "Kabelloses Headset, Bluetooth, bis 37 Stunden Akku, Besetztlicht, "
        "Geräuschunterdrückung, für Microsoft Teams zertifiziert",
        "269.00", "189.00", "0.17", "16 Stück", "", kW24),
      A("1060506", "zubehoer", "APC", "SMT1500RMI2UC",
        "APC Smart-UPS SMT1500RMI2UC, 1500 VA, Rack 2U",
        "Unterbrechungsfreie Stromversorgung, 1500 VA / 1000 W, Line-Interactive, "
        "LCD-Anzeige, SmartConnect, 19\"-Rack",
        "1299.00", "985.00", "28.6", "2 Stück", "", kW24),
      // Memory
      A("1070601", "speicher", "Kingston", "KVR32S22D8/16",
        "Kingston ValueRAM, 16 GB DDR4-3200 SO-DIMM",
        "Arbeitsspeicher für Notebooks, 16 GB, DDR4-3200, CL22, 1.2 V, "
        "Aufrüstung ohne Werkzeugwechsel",
        "59.00", "38.50", "0.01", "> 100 Stück", "", kLife),
      A("1070602", "speicher", "Crucial", "CT2K16G48C40U5",
        "Crucial 32 GB Kit (2 x 16 GB) DDR5-4800 UDIMM",
        "Arbeitsspeicher für Desktops, 2 x 16 GB, DDR5-4800, CL40, 1.1 V, "
        "auf Zuverlässigkeit geprüft",
        "139.00", "94.00", "0.03", "35 Stück", "", kLife),
      A("1070603", "speicher", "Kingston", "KSM32RD8/32HCR",
        "Kingston Server Premier, 32 GB DDR4-3200 ECC Registered",
        "Server-Arbeitsspeicher, 32 GB, DDR4-3200, ECC Registered, CL22, "
        "Hynix-Chips, für Dell, HPE und Lenovo",
        "169.00", "119.00", "0.02", "11 Stück", "", kLife),
      A("1070604", "speicher", "Samsung", "MB-MD256KA/EU",
        "Samsung PRO Plus, 256 GB microSDXC mit Adapter",
        "Speicherkarte, 256 GB, bis 180 MB/s, UHS-I U3, A2, V30, wasser- und "
        "temperaturbeständig",
        "49.90", "29.90", "0.01", "58 Stück", "", kW60),
      // Servers, storage, PCs
      A("1080701", "server", "Dell", "PET150-S2",
        "Dell PowerEdge T150, Intel Xeon E-2314, 16 GB, 2 TB HDD",
        "Tower-Server für kleine Büros, Intel Xeon E-2314, 16 GB ECC-RAM, 2 TB Festplatte, "
        "iDRAC9 Basic, ohne Betriebssystem",
        "1899.00", "1490.00", "11.5", "2 Stück", "", kW36OnSite),
      A("1080702", "server", "HPE", "P44720-421",
        "HPE ProLiant MicroServer Gen10 Plus v2, Intel Xeon E-2314",
        "Kompakter Server, Intel Xeon E-2314, 16 GB ECC-RAM, 4 Laufwerksschächte, "
        "4 x Gigabit-LAN, leise",
        "1299.00", "989.00", "6.9", "0 Stück", "4 Stück bestellt, Liefertermin 09.07.2024", kW36),
      A("1080703", "pc", "Lenovo", "11T4000CMZ",
        "Lenovo ThinkCentre M70q Gen 4, Intel Core i5-13400T, 16 GB, 512 GB SSD",
        "Tiny-PC, Intel Core i5, 16 GB RAM, 512 GB SSD, Windows 11 Pro, "
        "VESA-Montage möglich, 1 Liter Volumen",
        "899.00", "699.00", "1.25", "23 Stück", "", kW36),
      A("1080704", "pc", "HP", "6U4B3EA#UUZ",
        "HP Elite Mini 800 G9, Intel Core i7-12700T, 16 GB, 512 GB SSD",
        "Mini-PC, Intel Core i7, 16 GB RAM, 512 GB SSD, Wi-Fi 6E, Windows 11 Pro, "
        "werkzeuglos aufrüstbar",
        "1199.00", "935.00", "1.3", "8 Stück", "", kW36),
      // Storage drives, tablets, software
      A("1090801", "festplatten", "Seagate", "ST8000VN004",
        "Seagate IronWolf, 8 TB HDD, 3.5\" SATA, für NAS",
        "Interne Festplatte für NAS, 7200 U/Min., 256 MB Cache, für Dauerbetrieb, "
        "inkl. Datenrettungsservice",
        "229.00", "169.00", "0.72", "27 Stück", "", kW36),
      A("1090802", "festplatten", "Western Digital", "WD40EFPX",
        "WD Red Plus, 4 TB HDD, 3.5\" SATA, für NAS",
        "Interne Festplatte für NAS, 5400 U/Min., CMR, 256 MB Cache, "
        "für Systeme bis 8 Schächte",
        "129.00", "94.00", "0.6", "44 Stück", "", kW36),
      A("1090803", "tablets", "Apple", "MPQ03TY/A",
        "Apple iPad 10. Generation, Wi-Fi, 64 GB, silber",
        "10.9\" Liquid Retina Display, A14 Bionic, 64 GB, USB-C, Touch ID, "
        "12-MP-Frontkamera im Querformat",
        "449.00", "389.00", "0.48", "30 Stück", "", kW12),
      A("1090804", "tablets", "Samsung", "SM-X510NZAAEUB",
        "Samsung Galaxy Tab S9 FE, Wi-Fi, 128 GB, grau",
        "10.9\" Tablet, Exynos 1380, 6 GB RAM, 128 GB, S Pen inklusive, "
        "IP68 staub- und wasserfest",
        "479.00", "365.00", "0.52", "9 Stück", "", kW24),
      A("1090805", "software", "Microsoft", "KLQ-00650",
        "Microsoft Office Home & Business 2021, ESD, Deutsch",
        "Bürosoftware für 1 PC oder Mac, Word, Excel, PowerPoint und Outlook, "
        "Dauerlizenz für Unternehmen, Download",
        "299.00", "239.00", "0.0", "> 100 Stück", "", kW12),
      A("1090806", "software", "ESET", "EPC-N1-10-1Y",
        "ESET PROTECT Entry, 10 Geräte, 1 Jahr, Neulizenz",
        "Sicherheitslösung für Firmen, Virenschutz für Arbeitsplätze und Server, "
        "Cloud-Verwaltungskonsole, Schweizer Support",
        "419.00", "305.00", "0.0", "> 100 Stück", "", kW12),
  };
}

// Pads the sample rows with altered copies, going round the samples as often as needed. The result
// has count articles, or the full sample catalogue when count is smaller than that: a count of 0
// or 10 still gives the 64 samples, as nothing is cut off. The result depends on count alone, so
// two calls with the same count give equal lists, and a longer list begins with the shorter one.
std::vector<ShopArticle> LargeCatalogue(std::size_t count) {
  // The samples come first and unchanged, so their article numbers stay valid in the large list,
  // and a cart made by SampleCart still names articles found in it.
  std::vector<ShopArticle> catalogue = SampleCatalogue();
  // Taken before the loop on purpose: the vector grows below, and the modulus and the division
  // must go on using the number of original rows. With the growing size instead, the loop would
  // make variants of variants and pile up suffixes in the names.
  const std::size_t samples = catalogue.size();
  // The size decides when to stop, while i counts the variants from 0. Each pass adds one article,
  // so the size is samples + i at the start of a pass. With 64 samples and a count of 100, i runs
  // from 0 to 35.
  for (std::size_t i = 0; catalogue.size() < count; ++i) {
    // A copy, not a reference: the changes below must not reach the sample row, which later rounds
    // read again, and push_back may move the vector's storage. Category, manufacturer,
    // description, stock, delivery note and warranty stay as in the sample.
    ShopArticle a = catalogue[i % samples];
    // The round through the samples, counted from 1. With 64 samples, i = 0 to 63 gives variant 1
    // and i = 64 starts variant 2. At i = 69 this is variant 2 of the row at index 5, the Dell XPS
    // 15.
    const std::size_t variant = i / samples + 1;
    // Uses i and not the round, so each variant gets its own number, above those of the samples.
    // For i = 69 it is "1100069".
    a.id = std::to_string(1100000 + i);
    // The suffix keeps the numbers of copies of the same sample apart. At i = 69, "XPS9530-7341"
    // becomes "XPS9530-7341-V2". The sample's number stays at the front, so a search for it as a
    // prefix also matches the variants.
    a.manufacturer_number += "-V" + std::to_string(variant);
    a.name += ", Variante " + std::to_string(variant);
    // Prices and weights of their own, in the shop's way of writing them.
    const auto bump = [&](const std::string& value, std::size_t cents) {
      // Works in whole hundredths, so that adding leaves no binary fraction in the text. Rounding
      // is needed because a product such as 0.29 * 100 can land just below 29, and a plain cast
      // would then lose a hundredth. std::stod throws when the text does not begin with a number,
      // so an empty price or weight in a sample row would end the call with an exception.
      const long total = std::lround(std::stod(value) * 100) + static_cast<long>(cents);
      // Writes the total with exactly two decimals. The "0" is put in when the remainder has one
      // digit: 280106 becomes "2801.06", where "2801.6" would be a different price. An input with
      // one decimal gains a second, so "5.4" raised by 1 gives "5.41". The total must not be
      // negative, or the remainder would bring its own minus sign.
      return std::to_string(total / 100) + "." + (total % 100 < 10 ? "0" : "") +
             std::to_string(total % 100);
    };
    // One franc more per round plus 0 to 6 cents by position. For i = 69, variant 2, that is 200 +
    // 6 cents, which turns "2799.00" into "2801.06".
    a.uvp = bump(a.uvp, 100 * variant + i % 7);
    // Half a franc per round plus 0 to 4 cents; for i = 69 that is 100 + 4 cents, so "2249.00"
    // becomes "2250.04". The retail price rises by at least 100 cents per round and this one by at
    // most 54 in the first, so a variant's purchase price stays below its retail price, as in the
    // sample. Changing either factor needs a look at the other.
    a.price = bump(a.price, 50 * variant + i % 5);
    // The same helper serves for weights, where a hundredth is 10 g: variant 2 of "1.92" weighs
    // "1.94". Software with "0.0" gets "0.01" in the first round, so a variant no longer has zero
    // weight.
    a.weight_kg = bump(a.weight_kg, variant);
    // The copy is finished and not used again, so its strings are moved into the vector instead of
    // being copied once more.
    catalogue.push_back(std::move(a));
  }
  return catalogue;
}

// The article numbers must occur in SampleCatalogue, and no compiler check ties the two together:
// renumbering or removing one of these four rows there means changing it here as well.
std::vector<CartLine> SampleCart() {
  // Each pair is the article number and then the quantity, as text. The lines come from four
  // categories: a notebook, a monitor, an SSD and a switch. Quantities differ, so a mix-up of
  // lines shows, and each is within the stock given in the catalogue. At the sample purchase
  // prices the cart comes to 2379.00 + 987.00 + 492.50 + 529.00 = 4387.50, a handy figure for
  // checking totals; it changes with those prices.
  return {{"1012345", "2"}, {"1020101", "3"}, {"1030201", "5"}, {"1040301", "1"}};
}

}  // namespace orvandel::sim
